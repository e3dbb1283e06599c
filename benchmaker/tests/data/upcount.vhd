-- The counter of examples/control/netlists/upcount.v as a VHDL model: an
-- 8-bit count with a synchronous reset and an enable, and a carry that is
-- high while the count is at its last value.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity upcount is
    port (clk : in std_logic;
          rst : in std_logic;
          en : in std_logic;
          q : out std_logic_vector(7 downto 0);
          carry : out std_logic);
end entity upcount;

architecture rtl of upcount is
    signal count : unsigned(7 downto 0);
begin
    process (clk)
    begin
        if rising_edge(clk) then
            if rst = '1' then
                count <= (others => '0');
            elsif en = '1' then
                count <= count + 1;
            end if;
        end if;
    end process;
    q <= std_logic_vector(count);
    carry <= '1' when count = 255 else '0';
end architecture rtl;
