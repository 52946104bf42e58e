/*
 * Hands out the one shared constant set of host path rules.
 */
#include "platform/host/path_rules_host.h"

const PathRules& ImagePathRules() {
    return HostPathRules;
}
