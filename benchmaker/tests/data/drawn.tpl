-- Testbench written by benchmaker <version> on <date> at <time> (UTC).
-- It drives the waveform's signals with the values they take in the
-- waveform, <max_time> long.  Instantiate the design under test in the
-- architecture below (or copy this template and add it there).
library ieee;
use ieee.std_logic_1164.all;

entity testbench is
end entity testbench;

architecture waveform of testbench is
{use_quoted_display}
{separate_clock_process}
[for_all_clocks_begin]
    signal <signal_name> : <vhdl_type>;
[for_all_clocks_end]
[for_all_signals_begin]
    signal <signal_name> : <vhdl_type>;
[for_all_signals_end]
    signal y : std_logic;
begin
    uut : entity work.dut port map (clk => clk, rst => rst, v => v, n => n, y => y);
[for_all_clocks_begin]

    -- <signal_name>: <clock_formula> (period <clock_period>)
    <clock_process_label> : process
    begin
[clock_process_body_begin]
        <signal_name> <= <signal_value>;
[if_wait_time_begin]
        wait for <wait_time>;
[if_wait_time_end]
[clock_process_body_end]
    end process;
[for_all_clocks_end]

    stimulus : process
    begin
[process_body_begin]
[for_all_changes_begin]
        <signal_name> <= <signal_value>;
[for_all_changes_end]
[if_wait_time_begin]
        wait for <wait_time>;
[if_wait_time_end]
[process_body_end]
        wait;
    end process;
end architecture waveform;
