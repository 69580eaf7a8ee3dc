#include "lib/run.hpp"

int main(int argc, char** argv) {
    parvula::run(argc, argv);
    return 0;
}
