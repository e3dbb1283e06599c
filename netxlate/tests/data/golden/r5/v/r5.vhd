--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/r5.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity sub is port (
    q : out STD_LOGIC_VECTOR ( 1 downto 0 );
    a : in STD_LOGIC);
end sub;
architecture STRUCTURE of sub is
  begin
    u : INV
      port map (A => a, Y => q(1));
end STRUCTURE ;

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    a : in STD_LOGIC;
    y : out STD_LOGIC);
end top;
architecture STRUCTURE of top is

component sub port (
    q : out STD_LOGIC_VECTOR ( 1 downto 0 );
    a : in STD_LOGIC
); end component;

signal E_II_3 : STD_LOGIC;
  begin
    s : sub
      port map (a => a, q(1) => y, q(0) => E_II_3);
end STRUCTURE ;

