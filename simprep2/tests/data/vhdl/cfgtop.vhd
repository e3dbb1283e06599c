-- Component instances bound to entities: by configuration specifications
-- (u1, u2), by a configuration declaration (u3, in cfg) and by default
-- (u4).  The same design as cfgtop.elb, andg.elb, org.elb and cfg.elb.
entity andg is
  generic (inv : bit := '0');
  port (a, b : in bit; y : out bit);
end entity;

architecture rtl of andg is
begin
  cp: process (a, b) begin y <= (a and b) xor inv; end process;
end architecture;

entity org is
  generic (w : bit := '1');
  port (x1, x2 : in bit; z : out bit);
end entity;

architecture rtl of org is
begin
  cp: process (x1, x2) begin z <= (x1 or x2) xor w; end process;
end architecture;

entity cfgtop is
end entity;

architecture rtl of cfgtop is
  component gate
    generic (flip : bit := '0');
    port (i1, i2 : in bit; o : out bit);
  end component;
  component andg
    generic (inv : bit := '1');
    port (a, b : in bit; y : out bit);
  end component;
  signal clk, q, y1, y2, y3, y4 : bit;
  for u1 : gate use entity work.andg(rtl) generic map (inv => flip) port map (a => i1, b => i2, y => o);
  for u2 : gate use entity work.org(rtl) generic map (w => flip) port map (x1 => i2, x2 => i1, z => o);
  -- u3 is bound by cfg.
begin
  gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
  qgen: process begin q <= not q after 7 ns; wait on q; end process;
  u1 : gate generic map (flip => '1') port map (i1 => clk, i2 => q, o => y1);
  u2 : gate port map (i1 => clk, i2 => q, o => y2);
  u3 : gate port map (i1 => clk, i2 => q, o => y3);
  u4 : andg port map (a => clk, b => q, y => y4);
end architecture;

configuration cfg of cfgtop is
  for rtl
    for u3 : gate
      use entity work.andg(rtl) generic map (inv => '0') port map (a => i2, b => i1, y => o);
    end for;
  end for;
end configuration;
