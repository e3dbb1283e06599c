-- A counter with a synchronous reset.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity counter is
  port (clk, rst : in std_logic;
        q : out unsigned(3 downto 0));
end entity counter;

architecture rtl of counter is
  signal count : unsigned(3 downto 0) := "0000";
begin
  process (clk)
  begin
    if rising_edge(clk) then
      if rst = '1' then
        count <= (others => '0');
      else
        count <= count + 1;
      end if;
    end if;
  end process;
  q <= count;
end architecture rtl;
