-- A ring of N inverters with 1 ns delays: every signal toggles every
-- nanosecond, N events per nanosecond.
entity ring is
  generic (N : natural := 1000);
end entity;

architecture sim of ring is
  signal s : bit_vector(0 to N - 1) := (others => '0');
begin
  g : for i in 0 to N - 1 generate
    s((i + 1) mod N) <= not s(i) after 1 ns;
  end generate;
end architecture;
