-- The engine's reference design: a 10 ns clock, a counter that assigns with
-- a delay, a signal with two drivers (one with transport delay, one with
-- inertial delay that swallows every clock pulse), a process that waits on
-- a signal with a timeout, and a short delay within the time wheel.
-- The kernel's tests build the same design by hand from built-in processes
-- and compare the value changes with ghdl's.
entity clock_counter is
end entity;

architecture sim of clock_counter is
  function resolve_or (v : bit_vector) return bit is
    variable r : bit := '0';
  begin
    for i in v'range loop
      r := r or v(i);
    end loop;
    return r;
  end function;
  subtype rbit is resolve_or bit;

  signal clk   : bit := '0';
  signal nclk  : bit := '0';
  signal cnt   : integer := 0;
  signal bus_s : rbit := '0';
  signal hits  : integer := 0;
  signal tmo   : integer := 0;
begin
  clkgen : process (clk)
  begin
    clk <= not clk after 5 ns;
  end process;

  mirror : process (clk)
  begin
    nclk <= not clk after 500 ps;
  end process;

  counter : process (clk)
  begin
    if clk = '1' then
      cnt <= cnt + 1 after 2 ns;
    end if;
  end process;

  late : process (clk)
  begin
    bus_s <= transport clk after 7 ns;
  end process;

  quick : process (clk)
  begin
    bus_s <= clk after 6 ns;
  end process;

  waiter : process
  begin
    wait on cnt for 4 ns;
    if cnt'event then
      hits <= hits + 1;
    else
      tmo <= tmo + 1 after 5 ns;
    end if;
  end process;
end architecture;
