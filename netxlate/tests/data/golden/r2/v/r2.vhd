--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/r2.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    a : in STD_LOGIC;
    x : out STD_LOGIC;
    y : out STD_LOGIC);
end top;
architecture STRUCTURE of top is

signal E_II_3 : STD_LOGIC;
  begin
  x <= E_II_3;
  y <= E_II_3;
    u : INV
      port map (A => a, Y => E_II_3);
end STRUCTURE ;

