-- Testbench written by benchmaker 1.16 on Tuesday, November 14, 2023 at 10:13:20 PM (UTC).
-- It drives the waveform's signals with the values they take in the
-- waveform, 100. ns long.  Instantiate the design under test in the
-- architecture below (or copy this template and add it there).
library ieee;
use ieee.std_logic_1164.all;

entity testbench is
end entity testbench;

architecture waveform of testbench is
    signal clk : std_logic;
    signal rst : std_logic;
    signal v : std_logic_vector(3 downto 0);
    signal n : integer;
    signal y : std_logic;
begin

    -- clk: 0 0ns, 1 5ns -r 10ns (period 10 ns)
    CLOCK_clk : process
    begin
        clk <= '0';
        wait for 5 ns;
        clk <= '1';
        wait for 5 ns;
    end process;

    stimulus : process
    begin
        rst <= '1';
        v <= "0000";
        n <= 0;
        y <= 'U';
        wait for 12 ns;
        rst <= '0';
        v <= "0001";
        n <= -7;
        wait for 8 ns;
        v <= "10Z1";
        wait for 5 ns;
        y <= '1';
        wait for 5 ns;
        v <= "1XZ1";
        n <= 123456;
        wait for 10 ns;
        rst <= '1';
        v <= "LHZ1";
        wait for 10 ns;
        n <= 2147483647;
        wait for 10 ns;
        v <= "LH11";
        wait for 10 ns;
        rst <= '0';
        n <= -2147483648;
        wait for 30 ns;
        wait;
    end process;
end architecture waveform;
