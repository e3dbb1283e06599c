--
-- VHDL generated: <date>
-- Edif 2 VHDL generator ver. '1.0.2.44'
-- command line: -v <dir>/mixed.edf <dir>/mixed.ini <dir>/out/
--

library ieee;
use ieee.std_logic_1164.all;
use work.mixed_cells.all;


entity sub is port (
    D : in STD_LOGIC_VECTOR ( 3 downto 0 );
    O : out STD_LOGIC_VECTOR ( 1 downto 0 );
    CLK : in STD_LOGIC;
    \signal\ : in STD_LOGIC);
end sub;
architecture STRUCTURE of sub is

signal t: STD_LOGIC_VECTOR ( 2 downto 1 );
signal clkb,o0,o1,y1 : STD_LOGIC;
  begin
  O(0) <= o0;
  O(1) <= o1;
    E_II_3 : BUF
      port map (IN1 => \signal\, OUT1 => clkb);
    ff_0 : FDCE
      port map (C => clkb, D => y1, Q => o1, 
      CE => 'Z');
    u1 : AND2
      port map (A => D(3), B => D(2), Y => y1);
    u2 : AND2
      port map (A => D(2), B => y1, Y => o0);
end STRUCTURE ;

library ieee;
use ieee.std_logic_1164.all;
use work.mixed_cells.all;


entity top is port (
    a : in STD_LOGIC_VECTOR ( 3 downto 0 );
    q : out STD_LOGIC_VECTOR ( 3 downto 0 );
    ck : in STD_LOGIC;
    en : in STD_LOGIC);
end top;
architecture STRUCTURE of top is

component sub port (
    D : in STD_LOGIC_VECTOR ( 3 downto 0 );
    O : out STD_LOGIC_VECTOR ( 1 downto 0 );
    CLK : in STD_LOGIC;
    \signal\ : in STD_LOGIC
); end component;

signal q2,q3,w_0,w_1 : STD_LOGIC;
  begin
  q(0) <= w_0;
  q(1) <= w_1;
  q(2) <= q2;
  q(3) <= q3;
    s1 : sub
      port map (CLK => ck, D(0) => a(0), D(1) => a(1), 
      D(3) => 'Z', D(2) => 'Z', O(0) => w_0, 
      O(1) => w_1, \signal\ => en);
    s2 : sub
      port map (CLK => ck, D(0) => a(0), D(3) => 'Z', 
      D(2) => 'Z', D(1) => 'Z', O(0) => q2, 
      O(1) => q3, \signal\ => en);
end STRUCTURE ;

