// The tables worked out at their first use, for a build that can't run
// make_tables (a cross build).
#include "costs.h"
#include "models.h"

namespace detect::detail {

const CostTables& costTables() {
    static const std::unique_ptr<CostTables> tables = buildCostTables();
    return *tables;
}

const ModelTables& modelTables() {
    static const std::unique_ptr<ModelTables> tables = buildModelTables();
    return *tables;
}

}  // namespace detect::detail
