--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/r3.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    x : out STD_LOGIC_VECTOR ( 1 downto 0 );
    a : in STD_LOGIC);
end top;
architecture STRUCTURE of top is

signal E_II_3 : STD_LOGIC;
  begin
  E_II_3 <= a;
  x(0) <= E_II_3;
    u : INV
      port map (A => E_II_3, Y => x(1));
end STRUCTURE ;

