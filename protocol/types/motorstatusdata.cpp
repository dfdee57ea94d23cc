/*
 * Hands out one shared model; concurrent first calls still construct just one.
 */
#include "motorstatusdata.h"

MotorStatusData *MotorStatusData::instance() {
    static MotorStatusData *const model = new MotorStatusData;
    return model;
}
