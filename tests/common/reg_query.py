"""Reading one value out of what Windows' `reg query` prints, for tests
that look at a Wine prefix's registry through reg.exe."""


def query_value(reg, view, key, name="", kind="REG_"):
    """The data of value `name` ("" for the key's default) of `key` in the
    32- or 64-bit registry `view`, through `reg(*arguments)`, which runs
    reg.exe and gives (status, output). None when the key or value is not
    there; "" when its type does not start with `kind` or it holds nothing."""
    selector = ["/ve"] if name == "" else ["/v", name]
    status, output = reg("query", key, *selector, f"/reg:{view}")
    if status != 0:
        return None
    for line in output.splitlines():
        parts = line.strip().split("    ")
        if len(parts) >= 3 and parts[1].startswith(kind):
            return parts[2].strip()
    return ""
