#include "steps.h"

namespace convert {

RegistryStepOutcome runStep(const layouts::Step& step, std::span<const std::uint8_t> input,
                            ConverterContext& context) {
  const StepEntry* entry = stepNamed(step.name);
  if (entry == nullptr) return {step.name, {}};  // not reached: every step has its converter
  StepOutcome first = entry->run(input, context, step.typeCode);
  if (step.kind != layouts::StepKind::format30 || !first.complete)
    return {step.name, std::move(first)};
  StepOutcome second = steps::algn3(first.bytes(), context, 0);
  if (first.output) context.recycle(std::move(*first.output));
  return {"algn3", std::move(second)};
}

}  // namespace convert
