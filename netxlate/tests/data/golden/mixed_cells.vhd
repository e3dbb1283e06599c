-- Leaf-cell components of mixed.edf as mixed.ini names them.
library ieee;
use ieee.std_logic_1164.all;
package mixed_cells is
  component AND2 port (A, B : in std_logic; Y : out std_logic); end component;
  component FDCE port (C, CE, D : in std_logic; Q : out std_logic); end component;
  component BUF port (IN1 : in std_logic; OUT1 : out std_logic); end component;
end package;
