-- Conversion functions on both sides of a port map: the same design as
-- convtop.elb and pass.elb.
entity pass is
  port (a : in integer range 0 to 15; y : out integer range 0 to 15 := 3);
end entity;

architecture rtl of pass is
begin
  cp: process (a) begin y <= a; end process;
end architecture;

library ieee;
use ieee.std_logic_1164.all;

entity convtop is
end entity;

architecture rtl of convtop is
  subtype small is integer range 0 to 15;
  function f_in (x : bit) return small is
  begin
    if x = '1' then return 7; else return 3; end if;
  end function;
  function f_out (x : small) return bit is
  begin
    if x >= 4 then return '1'; else return '0'; end if;
  end function;
  signal clk, n : bit := '0';
  -- A resolved signal: its resolution record comes before the conversions'.
  signal z : std_logic := 'Z';
begin
  gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
  u: entity work.pass port map (a => f_in(clk), f_out(y) => n);
end architecture;
