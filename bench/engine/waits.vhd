-- N processes each waiting on one signal with a timeout: `tick` changes
-- every P ns, process i waits `on tick for T` with T = 1 + (i mod 2P) ns,
-- so those with T < P ns time out (some several times) before the next
-- event and the others are woken by the event.
entity waits is
  generic (N : natural := 1000; P : positive := 10);
end entity;

architecture sim of waits is
  signal tick : bit := '0';
begin
  tick <= not tick after P * 1 ns;
  g : for i in 0 to N - 1 generate
    process
      constant T : time := (1 + i mod (2 * P)) * 1 ns;
    begin
      wait on tick for T;
    end process;
  end generate;
end architecture;
