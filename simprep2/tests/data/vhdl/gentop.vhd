-- A generic of an open type associated element by element: the same design
-- as gentop.elb and gsel.elb.  g becomes bit_vector(3 to 4).
entity gsel is
  generic (g : bit_vector);
  port (o : out bit);
end entity;

architecture rtl of gsel is
begin
  cp: process begin o <= g(g'left + 1); wait; end process;
end architecture;

entity gentop is
end entity;

architecture rtl of gentop is
  signal s : bit;
begin
  u: entity work.gsel generic map (g(3) => '0', g(4) => '1') port map (o => s);
end architecture;
