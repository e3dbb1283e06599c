--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/r4.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    d : in STD_LOGIC;
    oe : in STD_LOGIC;
    p : inout STD_LOGIC;
    q : out STD_LOGIC);
end top;
architecture STRUCTURE of top is
  begin
  q <= p;
    t : TBUF
      port map (A => d, E => oe, Y => p);
end STRUCTURE ;

