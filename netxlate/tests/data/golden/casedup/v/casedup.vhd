--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/casedup.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    b : in STD_LOGIC_VECTOR ( 1 downto 0 );
    a : in STD_LOGIC;
    y : out STD_LOGIC);
end top;
architecture STRUCTURE of top is
  begin
    u : INV
      port map (A => a, Y => y);
end STRUCTURE ;

