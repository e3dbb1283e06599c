-- Implicit signals and a signal alias: the same design as imptop.elb.
entity imptop is
end entity;

architecture rtl of imptop is
  signal clk : bit := '0';
  signal d : bit := '0';
  signal v : bit_vector(0 to 1) := "00";
  constant k : bit_vector(0 to 1) := "01";
  alias ka : bit is k(1);
  alias ca : bit is clk;
  signal st, st0, qu : boolean;
  signal tr, dl, dl0 : bit;
  signal vs, v1q : boolean;
  signal vd : bit_vector(0 to 1);
begin
  gen: process begin clk <= not clk after 5 ns; wait on clk; end process;
  tx: process (ca) begin d <= ka; end process;
  vp: process (ca) begin v(0) <= ca; v(1) <= not ca; end process;
  st <= clk'stable(2 ns);
  st0 <= d'stable;
  qu <= d'quiet(2 ns);
  tr <= d'transaction;
  dl <= clk'delayed(3 ns);
  dl0 <= ca'delayed;
  vs <= v'stable(1 ns);
  vd <= v'delayed(2 ns);
  v1q <= v(1)'quiet;
end architecture;
