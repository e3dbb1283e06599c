-- Leaf cells of yosys' internal gate library, as the examples' netlists use
-- them: a package of component declarations (made visible to the generated
-- VHDL by the mapping file's $INCLUDE$ lines) and simple models of the cells.
-- The flip-flop's clock port is called CLK here: map.ini renames the
-- netlist's port C to match.
library ieee;
use ieee.std_logic_1164.all;

package yosys_cells is
  component GND port (G : out std_logic); end component;
  component VCC port (P : out std_logic); end component;
  component \$_NOT_\ port (A : in std_logic; Y : out std_logic); end component;
  component \$_AND_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_OR_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_NAND_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_NOR_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_XOR_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_XNOR_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_ANDNOT_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_ORNOT_\ port (A, B : in std_logic; Y : out std_logic); end component;
  component \$_MUX_\ port (A, B, S : in std_logic; Y : out std_logic); end component;
  component \$_SDFFE_PP0P_\ port (CLK, D, E, R : in std_logic; Q : out std_logic); end component;
end package;

library ieee;
use ieee.std_logic_1164.all;
entity GND is port (G : out std_logic); end;
architecture model of GND is begin G <= '0'; end;

library ieee;
use ieee.std_logic_1164.all;
entity VCC is port (P : out std_logic); end;
architecture model of VCC is begin P <= '1'; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_NOT_\ is port (A : in std_logic; Y : out std_logic); end;
architecture model of \$_NOT_\ is begin Y <= not A; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_AND_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_AND_\ is begin Y <= A and B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_OR_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_OR_\ is begin Y <= A or B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_NAND_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_NAND_\ is begin Y <= A nand B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_NOR_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_NOR_\ is begin Y <= A nor B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_XOR_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_XOR_\ is begin Y <= A xor B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_XNOR_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_XNOR_\ is begin Y <= A xnor B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_ANDNOT_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_ANDNOT_\ is begin Y <= A and not B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_ORNOT_\ is port (A, B : in std_logic; Y : out std_logic); end;
architecture model of \$_ORNOT_\ is begin Y <= A or not B; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_MUX_\ is port (A, B, S : in std_logic; Y : out std_logic); end;
architecture model of \$_MUX_\ is begin Y <= B when S = '1' else A; end;

library ieee;
use ieee.std_logic_1164.all;
entity \$_SDFFE_PP0P_\ is port (CLK, D, E, R : in std_logic; Q : out std_logic); end;
architecture model of \$_SDFFE_PP0P_\ is
begin
  process (CLK)
  begin
    if rising_edge(CLK) then
      if R = '1' then
        Q <= '0';
      elsif E = '1' then
        Q <= D;
      end if;
    end if;
  end process;
end;
