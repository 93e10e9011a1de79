/*
 * Loads a model file into a runtime session, refuses models whose inputs or outputs do not fit,
 * and then runs and closes that session. Construction caches the names and shapes that later calls
 * rely on, so a run needs no further model queries. Running takes no lock itself, while closing
 * takes the prediction lock before it releases the session; callers must therefore hold that lock
 * around a run. Creation and the first run are bracketed by the persisted crash guard.
 */
#include "detection/onnx/onnx_interpreter.h"

#include <stdexcept>

#include "core/java_text.h"

namespace tavo::detection::onnx {
namespace {

// Used only for log and error texts. A type without a case here still gives a usable message,
// because its number is printed instead of a name.
std::string elementTypeName(ONNXTensorElementDataType type) {
  switch (type) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return "bfloat16";
    default: return "element type " + std::to_string(static_cast<int>(type));
  }
}

std::string valueKindName(ONNXType type) {
  switch (type) {
    case ONNX_TYPE_TENSOR: return "TensorInfo";
    case ONNX_TYPE_SEQUENCE: return "SequenceInfo";
    case ONNX_TYPE_MAP: return "MapInfo";
    case ONNX_TYPE_OPAQUE: return "OpaqueInfo";
    case ONNX_TYPE_SPARSETENSOR: return "SparseTensorInfo";
    case ONNX_TYPE_OPTIONAL: return "OptionalInfo";
    default: return "UnknownInfo";
  }
}

// "input: float [1, 256, 256, 3]"
std::string describe(const std::string& name, const Ort::ConstTensorTypeAndShapeInfo& info) {
  return name + ": " + elementTypeName(info.GetElementType()) + " " + core::textOf(info.GetShape());
}

}  // namespace

OnnxInterpreter::OnnxInterpreter(const std::filesystem::path& modelPath, std::shared_ptr<OnnxEnvironment> environment,
                                 const Ort::SessionOptions& sessionOptions,
                                 std::shared_ptr<ONNXPreferences> onnxPreferences)
    : environment_(std::move(environment)), onnxPreferences_(std::move(onnxPreferences)) {
  // Lives until the constructor returns or throws, so the flag also covers the queries below and
  // is cleared when a model is refused.
  CrashGuardScope guard(*onnxPreferences_);
  logger_.info("Creating session...");
  session_ = std::make_unique<Ort::Session>(environment_->env(), modelPath.c_str(), sessionOptions);
  logger_.info("Session created!");

  auto inputCount = session_->GetInputCount();
  if (inputCount != 1) {
    auto message = "Expected exactly one input tensor, but got " + std::to_string(inputCount);
    logger_.warn("%s", message);
    throw OnnxModelException(message);
  }
  Ort::AllocatorWithDefaultOptions allocator;
  logger_.info("Getting input info...");
  // The runtime hands out an owning pointer that frees the name at the end of this statement;
  // assigning to a std::string copies the characters before that happens.
  inputName_ = session_->GetInputNameAllocated(0, allocator).get();
  auto inputInfo = session_->GetInputTypeInfo(0);
  if (inputInfo.GetONNXType() != ONNX_TYPE_TENSOR) {
    throw OnnxModelException("Input info is not instance of TensorInfo but " + valueKindName(inputInfo.GetONNXType()));
  }
  // This is a view into `inputInfo`, which has to stay alive while the view is used. The kind test
  // above comes first because only a tensor has an element type and a shape.
  auto inputTensor = inputInfo.GetTensorTypeAndShapeInfo();
  logger_.info("Input tensor: %s", describe(inputName_, inputTensor));
  inputShape_ = inputTensor.GetShape();

  logger_.info("Getting output info...");
  for (std::size_t i = 0; i < session_->GetOutputCount(); ++i) {
    auto info = session_->GetOutputTypeInfo(i);
    if (info.GetONNXType() != ONNX_TYPE_TENSOR) {
      throw OnnxModelException("Output info is not instance of TensorInfo but " + valueKindName(info.GetONNXType()));
    }
    outputNames_.emplace_back(session_->GetOutputNameAllocated(i, allocator).get());
    auto tensor = info.GetTensorTypeAndShapeInfo();
    logger_.info("Output tensor: %s", describe(outputNames_.back(), tensor));
    outputShapes_.push_back(tensor.GetShape());
  }
  // Pointers are gathered only once all names are in place: growing `outputNames_` earlier could
  // move the strings and leave dangling pointers. For the same reason the list must not change
  // afterwards.
  for (const auto& name : outputNames_) outputNamePointers_.push_back(name.c_str());
  logger_.info("Ready for prediction!");
}

// An exception leaving a destructor would end the process, so a failure while closing is only
// logged.
OnnxInterpreter::~OnnxInterpreter() {
  try {
    close();
  } catch (const std::exception& error) {
    logger_.error("Could not close the ONNX session: %s", error.what());
  }
}

std::vector<Ort::Value> OnnxInterpreter::run(const Ort::Value& input) {
  if (!session_) throw std::logic_error("The ONNX session is closed");
  const char* inputName = inputName_.c_str();
  // The exchange hands `true` to exactly one caller, even when several threads arrive together.
  // That caller takes the guarded path below; everyone else runs without touching the preference
  // store. The flag is used up before the run, so a failing first run is not followed by another
  // guarded one.
  if (!firstRun_.exchange(false)) {
    return session_->Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, outputNamePointers_.data(),
                         outputNamePointers_.size());
  }
  logger_.info("First ONNX run");
  CrashGuardScope guard(*onnxPreferences_);
  // Logs from its destructor, hence also when the run throws: "successful" means that the process
  // survived the native call, not that the inference worked. Being declared after `guard`, it logs
  // before the crash flag is cleared.
  struct Survived {
    const core::Logger& logger;
    ~Survived() { logger.info("First ONNX run successful"); }
  } survived{logger_};
  return session_->Run(Ort::RunOptions{nullptr}, &inputName, &input, 1, outputNamePointers_.data(),
                       outputNamePointers_.size());
}

const std::vector<std::int64_t>& OnnxInterpreter::getOutputDimensions(int outputIndex) const {
  // Tested while still signed, since -1 cast to `std::size_t` would become a huge index. With one
  // output only index 0 passes.
  if (outputIndex < 0 || outputIndex >= getOutputCount()) {
    throw std::out_of_range("Output index " + std::to_string(outputIndex) + " out of range for " +
                            std::to_string(getOutputCount()) + " outputs");
  }
  return outputShapes_[static_cast<std::size_t>(outputIndex)];
}

void OnnxInterpreter::close() {
  // A quick way out without the lock. It does not decide who closes: two threads may both pass it,
  // and the session test under the lock lets just one of them go on.
  if (closed_.load()) return;
  logger_.info("Acquiring lock for closing...");
  if (closeSession()) logger_.info("Closed");
}

bool OnnxInterpreter::closeSession() {
  // Waits behind a running prediction even when the thread's stop was requested; the stop stays requested.
  lock_.lockUninterruptibly();
  // Adopts the lock taken above, so that it is released on each return and on an exception.
  std::unique_lock lock(lock_, std::adopt_lock);
  if (!session_) return false;  // another closer got here first
  logger_.info("Closing session");
  session_.reset();
  // Set under the lock, so a prediction that passed the closed test before waiting sees it once it holds the lock.
  closed_.store(true);
  return true;
}

FloatOutput readFloatOutput(const Ort::Value& output) {
  if (!output.IsTensor()) throw OnnxModelException("Model output is not a tensor");
  auto info = output.GetTensorTypeAndShapeInfo();
  // The typed data access below does not convert elements, so int64 data, for instance, would be
  // read as meaningless floats without this test.
  if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
    throw OnnxModelException("Expected a float output but got " + elementTypeName(info.GetElementType()));
  }
  const float* data = output.GetTensorData<float>();
  FloatOutput result;
  // The copy lets the result outlive the runtime's tensor. The element count is the product of the
  // shape, so [1, 4] gives 4 values.
  result.values.assign(data, data + info.GetElementCount());
  result.shape = info.GetShape();
  return result;
}

}  // namespace tavo::detection::onnx
