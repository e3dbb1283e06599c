-- Multi-element waveforms under the three delay mechanisms, driven by a
-- 3 ns clock so that new waveforms keep preempting pending ones.  The
-- kernel's tests build the same design from built-in processes and compare
-- its value changes with ghdl's.
entity waveforms is
end entity;

architecture sim of waveforms is
  signal clk : bit := '0';
  signal x   : integer := 0;
  signal y   : integer := 0;
  signal z   : integer := 0;
  signal q   : integer := 0;
begin
  clkgen : process (clk)
  begin
    clk <= not clk after 3 ns;
  end process;

  px : process (clk)
  begin
    x <= x + 1 after 4 ns, x + 2 after 5 ns;
  end process;

  py : process (clk)
  begin
    y <= reject 2 ns inertial y + 1 after 4 ns, y + 3 after 7 ns;
  end process;

  pz : process (clk)
  begin
    z <= transport z + 1 after 4 ns, z + 2 after 8 ns;
  end process;

  pq : process (clk)
  begin
    if clk = '1' then
      q <= 7 after 1 ns, 0 after 2 ns;
    else
      q <= 7 after 2500 ps;
    end if;
  end process;
end architecture;
