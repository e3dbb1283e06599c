--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/n1.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    \_y\ : out STD_LOGIC_VECTOR ( 1 downto 0 );
    \my-bus\ : in STD_LOGIC_VECTOR ( 1 downto 0 ));
end top;
architecture STRUCTURE of top is
  begin
    u : INV
      port map (A => \my-bus\(1), Y => \_y\(1));
end STRUCTURE ;

