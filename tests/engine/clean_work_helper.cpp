// A second start of the application as far as unfinished work goes: cleans what the given
// record names, as the application does when it starts, then exits.
// Usage: clean_work_helper RECORD_FILE
#include <cstdio>

#include "engine/paths/unfinished_work.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: clean_work_helper RECORD_FILE\n");
        return 2;
    }
    parvula::set_work_record_file(argv[1]);
    parvula::clean_unfinished_work();
    return 0;
}
