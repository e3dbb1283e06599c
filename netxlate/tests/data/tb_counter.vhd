-- Drives the converted counter netlist and prints its count after every
-- rising clock edge (compared with tb_counter.v under iverilog).
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use std.textio.all;

entity tb_counter is end;

architecture sim of tb_counter is
  component counter port (clk, en, rst : in std_logic; q : out std_logic_vector(3 downto 0)); end component;
  signal clk, en, rst : std_logic := '0';
  signal q : std_logic_vector(3 downto 0);
  -- rst and en for each cycle
  constant pattern : string := "RR" & "EEEEEEEEEEEEEEEEEEEE" & "---" & "EEEEE" & "R" & "EEE" & "-E-E";
begin
  dut : counter port map (clk => clk, en => en, rst => rst, q => q);
  process
    variable l : line;
  begin
    for i in pattern'range loop
      rst <= '0';
      en <= '0';
      if pattern(i) = 'R' then rst <= '1'; end if;
      if pattern(i) = 'E' then en <= '1'; end if;
      wait for 5 ns;
      clk <= '1';
      wait for 5 ns;
      clk <= '0';
      write(l, string'("q="));
      write(l, to_integer(unsigned(q)));
      writeline(output, l);
    end loop;
    wait;
  end process;
end;
