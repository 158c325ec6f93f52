/*
 * Lazily creates the phone handlers' state in the worker's extension slot, which must hold only
 * this type.
 */
#include "input/worker_data.hpp"

#include <memory>

#include "input/input_worker.hpp"

namespace zx {

PhoneWorkerData& phone_worker_data(InputWorkerState& worker) {
  if (!worker.extension) worker.extension = std::make_shared<PhoneWorkerData>();
  return *std::static_pointer_cast<PhoneWorkerData>(worker.extension);
}

}  // namespace zx
