--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/openports.edf <dir>/map.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity sub is port (
    i : in STD_LOGIC_VECTOR ( 1 downto 0 );
    iob : inout STD_LOGIC_VECTOR ( 1 downto 0 );
    o : out STD_LOGIC_VECTOR ( 1 downto 0 );
    io : inout STD_LOGIC);
end sub;
architecture STRUCTURE of sub is
  begin
    t : TBUF
      port map (A => i(0), E => i(1), Y => io);
    u : INV
      port map (A => io, Y => o(1));
    v : INV
      port map (A => iob(0), Y => o(0));
end STRUCTURE ;

library ieee;
use ieee.std_logic_1164.all;
use work.lib.all;


entity top is port (
    a : in STD_LOGIC;
    e : in STD_LOGIC;
    y : out STD_LOGIC);
end top;
architecture STRUCTURE of top is

component sub port (
    i : in STD_LOGIC_VECTOR ( 1 downto 0 );
    iob : inout STD_LOGIC_VECTOR ( 1 downto 0 );
    o : out STD_LOGIC_VECTOR ( 1 downto 0 );
    io : inout STD_LOGIC
); end component;

signal E_II_3,E_II_4,w : STD_LOGIC;
  begin
    s : sub
      port map (i(0) => a, i(1) => e, iob(1) => w, 
      iob(0) => E_II_3, o(1) => y, o(0) => E_II_4);
end STRUCTURE ;

