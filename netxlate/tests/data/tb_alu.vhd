-- Applies every input of the converted alu netlist and prints its outputs
-- (compared with tb_alu.v under iverilog).
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;
use std.textio.all;

entity tb_alu is end;

architecture sim of tb_alu is
  component alu port (x, y : in std_logic_vector(3 downto 0); sub : in std_logic;
                      r : out std_logic_vector(3 downto 0); carry : out std_logic); end component;
  signal x, y, r : std_logic_vector(3 downto 0);
  signal sub, carry : std_logic;
begin
  dut : alu port map (x => x, y => y, sub => sub, r => r, carry => carry);
  process
    variable l : line;
  begin
    for s in 0 to 1 loop
      for i in 0 to 15 loop
        for j in 0 to 15 loop
          x <= std_logic_vector(to_unsigned(i, 4));
          y <= std_logic_vector(to_unsigned(j, 4));
          if s = 1 then sub <= '1'; else sub <= '0'; end if;
          wait for 1 ns;
          write(l, to_integer(unsigned(r)));
          write(l, string'(" "));
          if carry = '1' then write(l, string'("1")); else write(l, string'("0")); end if;
          writeline(output, l);
        end loop;
      end loop;
    end loop;
    wait;
  end process;
end;
