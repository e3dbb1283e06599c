-- File objects opened by their declarations and used through TEXTIO: the
-- same design as ftop.elb.  rd reads one integer per line of ftop_in.txt
-- at every edge of clk and drives n with it; wr writes each value of n
-- as a line of ftop_out.txt.
use std.textio.all;

entity ftop is
end entity;

architecture rtl of ftop is
  file src : text open read_mode is "ftop_in.txt";
  file dst : text open write_mode is "ftop_out.txt";
  signal clk : bit := '0';
  signal n : integer := 0;
begin
  gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
  rd: process (clk)
    variable l : line;
    variable v : integer;
  begin
    readline(src, l);
    read(l, v);
    n <= v;
  end process;
  wr: process (n)
    variable l : line;
  begin
    write(l, n);
    writeline(dst, l);
  end process;
end architecture;
