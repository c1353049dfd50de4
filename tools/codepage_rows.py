"""The one way the code-page generators write a table of rows: one row per lead
byte from 0x81, `per_line` values a line, as C++ array initialisers."""


def write_rows(out, ctype, name, rows, cells, per_line):
    out.write(f"inline constexpr {ctype} {name}[{len(rows)}][{cells}] = {{\n")
    for lead, row in zip(range(0x81, 0x81 + len(rows)), rows):
        out.write(f"/* {lead:02X} */ {{")
        for k in range(0, len(row), per_line):
            out.write("\n  " + ",".join(f"0x{c:04X}" for c in row[k:k + per_line]) + ",")
        out.write("},\n")
    out.write("};\n")
