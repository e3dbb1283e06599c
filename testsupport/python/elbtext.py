"""The ELB unit text as the tests' Python scripts read it: the same tokens as
the kernel's reader (host/elbfetch/src/text.cpp), so that an independent
check never disagrees with the reader on how the text is split.

Tokens: '(' and ')', extended identifiers (\\...\\ with every inner backslash
doubled, kept as written), character literals ('x', kept with their quotes),
and atoms (up to a blank or a parenthesis).  parse() gives the top-level
forms as nested lists of token strings.
"""


class ElbTextError(Exception):
    pass


def tokens(text):
    i, n, line = 0, len(text), 1
    while i < n:
        c = text[i]
        if c in " \t\r\n\f\v":
            line += c == "\n"
            i += 1
        elif c in "()":
            yield c
            i += 1
        elif c == "\\":
            j = i + 1
            while True:
                if j >= n or text[j] == "\n":
                    raise ElbTextError("line %d: an extended identifier (\\...\\) is not closed on its line" % line)
                if text[j] == "\\":
                    if j + 1 < n and text[j + 1] == "\\":
                        j += 2
                        continue
                    break
                j += 1
            yield text[i:j + 1]
            i = j + 1
        elif c == "'" and i + 2 < n and text[i + 2] == "'" and text[i + 1] != "\n":
            yield text[i:i + 3]
            i += 3
        else:
            j = i
            while j < n and text[j] not in " \t\r\n\f\v()":
                if text[j] == "\\":
                    raise ElbTextError("line %d: a backslash inside a name" % line)
                j += 1
            yield text[i:j]
            i = j


def parse(text):
    stack = [[]]
    for t in tokens(text):
        if t == "(":
            stack.append([])
        elif t == ")":
            if len(stack) < 2:
                raise ElbTextError("unbalanced ')'")
            done = stack.pop()
            stack[-1].append(done)
        else:
            stack[-1].append(t)
    if len(stack) != 1:
        raise ElbTextError("the text ends inside %d open parentheses" % (len(stack) - 1))
    return stack[0]
