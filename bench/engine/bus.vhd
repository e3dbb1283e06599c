-- M resolved std_logic signals of N drivers each.  At every event of a
-- clock (every 500 ps) driver i of every signal takes its next value of
-- '0', '1', 'Z', 'L' (starting from value i), so every signal is resolved
-- anew at each clock event.
library ieee;
use ieee.std_logic_1164.all;

entity bus_bench is
  generic (N : natural := 4; M : natural := 1000);
end entity;

architecture sim of bus_bench is
  type bus_array is array (0 to M - 1) of std_logic;
  signal b : bus_array := (others => 'Z');
  signal clk : bit := '0';
begin
  clk <= not clk after 500 ps;
  g : for j in 0 to M - 1 generate
    d : for i in 0 to N - 1 generate
      process (clk)
        constant vals : std_logic_vector(0 to 3) := "01ZL";
        variable k : natural := i;
      begin
        b(j) <= vals(k mod 4);
        k := k + 1;
      end process;
    end generate;
  end generate;
end architecture;
