-- A small design for the hand-drawn waveform's testbench: it registers a
-- function of its inputs, so that it reads every one of them.
library ieee;
use ieee.std_logic_1164.all;

entity dut is
    port (clk : in std_logic;
          rst : in std_logic;
          v : in std_logic_vector(3 downto 0);
          n : in integer;
          y : out std_logic);
end entity dut;

architecture rtl of dut is
begin
    process (clk)
    begin
        if rising_edge(clk) then
            if rst = '1' then
                y <= '0';
            elsif n < 0 then
                y <= v(0);
            else
                y <= v(3) xor v(0);
            end if;
        end if;
    end process;
end architecture rtl;
