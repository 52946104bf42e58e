/*
 * Answers with the DOS path rules, one constant needing no set-up.
 */
#include "platform/dos/path_rules_dos.h"

const PathRules& ImagePathRules() {
    return DosPathRules;
}
