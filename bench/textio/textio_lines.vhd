-- N lines of an INTEGER and a 16-bit BIT_VECTOR written with WRITE and
-- WRITELINE, then read back with READLINE and READ; the sums are reported
-- so that nothing is optimised away and both sides can be compared.
use std.textio.all;

entity textio_lines is
  generic (N : natural := 1000000);
end entity;

architecture bench of textio_lines is
begin
  process
    file f : text;
    variable l : line;
    variable v : integer;
    variable bv : bit_vector(15 downto 0);
    variable good : boolean;
    variable sum, ones : integer := 0;
  begin
    file_open(f, "lines.txt", write_mode);
    for i in 0 to N - 1 loop
      write(l, i);
      write(l, ' ');
      for b in 0 to 15 loop
        if (i / 2 ** b) mod 2 = 1 then bv(b) := '1'; else bv(b) := '0'; end if;
      end loop;
      write(l, bv);
      writeline(f, l);
    end loop;
    file_close(f);
    file_open(f, "lines.txt", read_mode);
    while not endfile(f) loop
      readline(f, l);
      read(l, v, good);
      read(l, bv, good);
      sum := (sum + v) mod 1000000007;
      for b in 0 to 15 loop
        if bv(b) = '1' then ones := ones + 1; end if;
      end loop;
    end loop;
    file_close(f);
    report "sum " & integer'image(sum) & " ones " & integer'image(ones);
    wait;
  end process;
end architecture;
