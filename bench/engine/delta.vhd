-- K chains of L zero-delay inverters driven by a clock that toggles every
-- nanosecond: each clock event ripples down every chain in L delta cycles,
-- K x L events per nanosecond.
entity delta_chain is
  generic (K : natural := 100; L : natural := 100);
end entity;

architecture sim of delta_chain is
  signal clk : bit := '0';
  function settled return bit_vector is
    variable v : bit_vector(0 to K * L - 1);
  begin
    for n in v'range loop
      if (n mod L) mod 2 = 0 then
        v(n) := '1';
      else
        v(n) := '0';
      end if;
    end loop;
    return v;
  end function;
  signal s : bit_vector(0 to K * L - 1) := settled;
begin
  clk <= not clk after 1 ns;
  c : for j in 0 to K - 1 generate
    s(j * L) <= not clk;
    g : for i in 1 to L - 1 generate
      s(j * L + i) <= not s(j * L + i - 1);
    end generate;
  end generate;
end architecture;
