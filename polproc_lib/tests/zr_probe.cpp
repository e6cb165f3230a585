// Builds a rain-rate set from each file given, one after another in this
// one process, and prints A and B of its rain type 0 ("none" when refused):
// what the process remembers of the Z-R pairs shows in the later sets.
// SPDX-License-Identifier: LicenseRef-Ostrane
#include <cstdio>

#include "conf_par.h"
#include "dp_qpe.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        conf_par* p = conf_par_new();
        if (p == nullptr || conf_par_parse(p, argv[i]) != 0) return 2;
        dp_qpe* set = dp_qpe_init(p, nullptr);
        conf_par_delete(p);
        if (set == nullptr) {
            std::printf("none\n");
            continue;
        }
        std::printf("%.9g %.9g\n", set->eqs[0].A, set->eqs[0].B);
        dp_qpe_uninit(set);
    }
    return 0;
}
