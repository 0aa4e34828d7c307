#include "MachineFixture.h"

#include "Assembler.h"
#include "vm/ImageBuffer.h"
#include "vm/RtHeap.h"

#include <cstring>

namespace testing_support {

std::vector<uint8_t> ModuleImage(const std::string& body) {
    return vozur::Assemble({{"test.s", ".module Main\n" + body}}).modules.at(0).image;
}

void MachineTest::SetUp() {
    RtHeapInit(RtHeapBlock(), kRuntimeHeapBytes);
}

void MachineTest::Load(const std::vector<uint8_t>& image) {
    ASSERT_LT(image.size(), kImageBufferBytes);
    std::memcpy(ImageBuffer(), image.data(), image.size());
}

int MachineTest::RunImage(const std::vector<uint8_t>& image, int32_t mode) {
    Load(image);
    ctx.mode = mode;
    return RunProgram(ImageBuffer(), kImageBufferBytes, &ctx);
}

int32_t MachineTest::Run(const std::string& body) {
    int status = RunImage(ModuleImage(body));
    EXPECT_EQ(status, 0) << body;
    return ctx.result;
}

std::string MachineTest::Text(const Value* v) {
    int length = 0;
    const char* text = v != nullptr ? ValueGetString(v, &length) : nullptr;
    return text != nullptr ? std::string(text, static_cast<size_t>(length)) : "<not a text>";
}

double MachineTest::Number(const Value* v) {
    return v != nullptr && v->type == VT_NUMBER ? ValueNumber(v) : -999999.0;
}

} // namespace testing_support
