// netxlate: EDIF 2 0 0 netlist converter (console program).
#include <string>
#include <vector>

#include "nx.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return nx::Main(args);
}
