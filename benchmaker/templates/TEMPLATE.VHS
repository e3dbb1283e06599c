-- Stimulus process written by benchmaker <version> on <date> at <time> (UTC).
-- It drives the waveform's signals with the values they take in the
-- waveform.  Put it into an architecture that declares
-- these signals:
[for_all_signals_begin]
--   signal <signal_name> : <vhdl_type>;
[for_all_signals_end]
{use_quoted_display}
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
    end process stimulus;
