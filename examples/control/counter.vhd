-- Simulator control's reference design: a clock and a reset from the
-- stimulators, a counter of four bits that counts on the rising edge of the
-- clock unless reset, its value as a vector, and whether it is odd.  The
-- kernel's tests build the same design by hand from built-in processes,
-- drive clk and rst with stimulators, and compare the event stream and the
-- list file with ghdl's VCD of this file.
library ieee;
use ieee.std_logic_1164.all;
use ieee.numeric_std.all;

entity top is
end entity;

architecture sim of top is
  signal clk   : std_logic := '0';
  signal rst   : std_logic := '1';
  signal count : integer range 0 to 255 := 0;
  signal q     : std_logic_vector(3 downto 0) := "0000";
  signal odd   : boolean := false;
begin
  -- What the stimulators "0 0, 1 5ns -r 10ns" and "1 0, 0 22ns" give.
  clkgen : process
  begin
    clk <= '0';
    wait for 5 ns;
    clk <= '1';
    wait for 5 ns;
  end process;

  reset : process
  begin
    rst <= '1';
    wait for 22 ns;
    rst <= '0';
    wait;
  end process;

  counter : process (clk)
  begin
    if clk'event and clk = '1' then
      if rst = '1' then
        count <= 0;
      else
        count <= (count + 1) mod 16;
      end if;
    end if;
  end process;

  outputs : process (count)
  begin
    q   <= std_logic_vector(to_unsigned(count, 4));
    odd <= (count mod 2) = 1;
  end process;
end architecture;
