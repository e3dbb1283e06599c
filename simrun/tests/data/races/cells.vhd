-- VHDL models of the built-in cells the race designs use: each gate a
-- concurrent assignment (its output one delta after an input), the
-- flip-flop its state table over the inputs its previous activation saw.
library ieee; use ieee.std_logic_1164.all;
package cells is
  component X_BUF port (O : out std_logic; I : in std_logic); end component;
  component X_INV port (O : out std_logic; I : in std_logic); end component;
  component X_AND2 port (O : out std_logic; I0, I1 : in std_logic); end component;
  component X_OR2 port (O : out std_logic; I0, I1 : in std_logic); end component;
  component X_XOR2 port (O : out std_logic; I0, I1 : in std_logic); end component;
  component X_FF port (O : out std_logic; I, CLK : in std_logic; CE : in std_logic := '1';
                       RST, SET : in std_logic := '0'); end component;
end package;
library ieee; use ieee.std_logic_1164.all;
entity X_BUF is port (O : out std_logic; I : in std_logic); end;
architecture m of X_BUF is begin O <= to_x01(I); end;
library ieee; use ieee.std_logic_1164.all;
entity X_INV is port (O : out std_logic; I : in std_logic); end;
architecture m of X_INV is begin O <= not I; end;
library ieee; use ieee.std_logic_1164.all;
entity X_AND2 is port (O : out std_logic; I0, I1 : in std_logic); end;
architecture m of X_AND2 is begin O <= I0 and I1; end;
library ieee; use ieee.std_logic_1164.all;
entity X_OR2 is port (O : out std_logic; I0, I1 : in std_logic); end;
architecture m of X_OR2 is begin O <= I0 or I1; end;
library ieee; use ieee.std_logic_1164.all;
entity X_XOR2 is port (O : out std_logic; I0, I1 : in std_logic); end;
architecture m of X_XOR2 is begin O <= I0 xor I1; end;
-- The flip-flop's state table: inputs CLK and I and CE as the previous
-- activation saw them, SET, the state, CLK, RST (each To_X01); the first
-- row that matches gives the next state ('S': kept), none 'X'.
library ieee; use ieee.std_logic_1164.all;
entity X_FF is port (O : out std_logic; I, CLK : in std_logic; CE : in std_logic := '1';
                     RST, SET : in std_logic := '0'); end;
architecture m of X_FF is
  type rows is array (1 to 10) of string(1 to 8);
  constant table : rows := ("0000-1-0", "000-01-0", "00-011-0", "0-11-101", "0-1-0101", "0--11101",
                            "10----0S", "-0---00S", "-1----01", "------10");
  function matches(sym : character; v : std_ulogic) return boolean is
  begin
    return sym = '-' or (sym = '0' and v = '0') or (sym = '1' and v = '1');
  end;
begin
  process (I, CLK, CE, RST, SET)
    variable pclk, pi, pce, state : std_ulogic := 'X';
    variable inputs : std_ulogic_vector(1 to 7);
    variable next_state : std_ulogic;
    variable ok : boolean;
  begin
    inputs := (pclk, to_x01(SET), state, pi, pce, to_x01(CLK), to_x01(RST));
    next_state := 'X';
    for r in rows'range loop
      ok := true;
      for c in 1 to 7 loop
        ok := ok and matches(table(r)(c), inputs(c));
      end loop;
      if ok then
        if table(r)(8) = 'S' then next_state := state;
        elsif table(r)(8) = '1' then next_state := '1';
        else next_state := '0';
        end if;
        exit;
      end if;
    end loop;
    state := next_state;
    pclk := to_x01(CLK); pi := to_x01(I); pce := to_x01(CE);
    O <= state;
  end process;
end;
