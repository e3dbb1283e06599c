-- The counter that vcd_test.cpp builds as an event stream by hand.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity top is
end entity;

architecture rtl of top is
  signal clk   : std_logic := '0';
  signal rst   : std_logic := '1';
  signal count : std_logic_vector(3 downto 0) := "0000";
  signal n     : integer := 0;
begin
  clk <= not clk after 5 ns;
  rst <= '0' after 12 ns;
  process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        count <= "0000";
        n <= 0;
      else
        count <= std_logic_vector(unsigned(count) + 1);
        n <= n + 3;
      end if;
    end if;
  end process;
end architecture;
