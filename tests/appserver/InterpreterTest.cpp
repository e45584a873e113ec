// Remote calls through the interpreter against a fake sender that records
// the call blocks and answers with result blocks written byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

#include "BlockBytes.h"
#include "appserver/uvrSCONNECT.h"

using namespace vr;
using namespace vrtest;

namespace {

// Records each block sent and answers the awaited ones from a queue.
struct FakeSender : ISendDataBlock {
  // The bytes of each sent block, paired with the wait flag it was sent with.
  std::vector<std::pair<std::vector<std::uint8_t>, bool>> sent;
  std::deque<IDataBlockPtr> replies;

  // Hands out the next queued reply only when the caller waits. A block sent without waiting takes
  // nothing from the queue, and an empty queue gives nullptr.
  IDataBlockPtr Send(const IDataBlockPtr& data, bool wait) override {
    sent.emplace_back(BlockBytes(*data), wait);
    if (!wait || replies.empty()) return nullptr;
    IDataBlockPtr reply = replies.front();
    replies.pop_front();
    return reply;
  }
  // Queues a result block for the given action. Replies are handed out in queue order and are not
  // matched to the action of the call.
  void Answer(std::int32_t action, const std::string& hex) { replies.push_back(ResultBlock(action, Hex(hex))); }
  std::string Sent(std::size_t i) const { return HexText(sent.at(i).first); }
};

// Integer 0, the code of a successful reply. The trailing space lets more bytes be appended.
constexpr const char* kOk = "03 00 00 00 00 00 00 00 ";
// A successful code followed by the integer 5 as the looked-up id.
constexpr const char* kId5 = "03 00 00 00 00 00 00 00 03 00 00 00 05 00 00 00";

// Members are declared sender, interpreter, object, so they are destroyed in the reverse order.
// The proxy dies first, and its free call still reaches a live interpreter and sender.
struct Fixture {
  FakeSender sender;
  TDataBlockInterpreter interpreter{&sender, "Sockets"};
  Variant object;
  // object is a proxy for the peer's object at index 2.
  Fixture() { object = Variant(std::shared_ptr<IDispatch>(std::make_shared<TDataDispatch>(&interpreter, 2))); }
};

}  // namespace

TEST(InterpreterTest, MethodWithoutArgumentsReadsAsPropertyAndMethod) {
  Fixture f;
  // A name lookup, then an invoke, each waiting for one queued reply in this order.
  f.sender.Answer(actGetIDsOfNames, kId5);
  f.sender.Answer(actInvoke, std::string(kOk) + "0B 00 00 00 FF FF");
  const Variant result = CallMethod(f.object, "TestarSeAtualizacaoVersionada", {});
  EXPECT_TRUE(result.ToBoolean());
  ASSERT_EQ(f.sender.sent.size(), 2u);
  // Name lookup: object index 2, the name.
  EXPECT_EQ(f.sender.Sent(0),
            HexText(Hex("03 DA 00 00 4A 00 00 00 03 00 00 00 02 00 00 00 08 00 00 00 1D 00 00 00")) + " " +
                HexText(Hex("54 00 65 00 73 00 74 00 61 00 72 00 53 00 65 00 41 00 74 00 75 00 61 00 6C 00 69 00 "
                            "7A 00 61 00 63 00 61 00 6F 00 56 00 65 00 72 00 73 00 69 00 6F 00 6E 00 61 00 64 00 "
                            "61 00")));
  // Invoke: index 2, id 5, kind 3, result wanted, no arguments, no names.
  EXPECT_EQ(f.sender.Sent(1), "02 DA 00 00 2E 00 00 00 03 00 00 00 02 00 00 00 03 00 00 00 05 00 00 00 "
                              "03 00 00 00 03 00 00 00 0B 00 00 00 FF FF 03 00 00 00 00 00 00 00 "
                              "03 00 00 00 00 00 00 00");
}

// The arguments a, b and c go out in reverse order, and the reply returns their new values last
// first too, so "c" lands in c.
TEST(InterpreterTest, ReferenceArgumentsGoLastFirstAndComeBack) {
  Fixture f;
  f.sender.Answer(actGetIDsOfNames, kId5);
  // Code 0, then the three by-reference values in list order (last argument
  // first), then the result.
  f.sender.Answer(actInvoke, std::string(kOk) +
                                 "08 40 00 00 01 00 00 00 63 00 "   // third
                                 "08 40 00 00 01 00 00 00 62 00 "   // second
                                 "08 40 00 00 01 00 00 00 61 00 "   // first
                                 "08 00 00 00 02 00 00 00 6F 00 6B 00");
  Variant a("1"), b("2"), c("3");
  const Variant result = CallMethod(f.object, "M", {Variant::ByRef(platform::varOleStr, a),
                                                    Variant::ByRef(platform::varOleStr, b),
                                                    Variant::ByRef(platform::varOleStr, c)});
  EXPECT_EQ(result.ToText(), "ok");
  EXPECT_EQ(a.Text(), "a");
  EXPECT_EQ(b.Text(), "b");
  EXPECT_EQ(c.Text(), "c");
  const std::string invoke = f.sender.Sent(1);
  // kind 1; three arguments; "3" first on the wire.
  EXPECT_NE(invoke.find("03 00 00 00 01 00 00 00 0B 00 00 00 FF FF 03 00 00 00 03 00 00 00 03 00 00 00 00 00 00 00 "
                        "08 40 00 00 01 00 00 00 33 00 08 40 00 00 01 00 00 00 32 00 "
                        "08 40 00 00 01 00 00 00 31 00"),
            std::string::npos)
      << invoke;
}

// A server's error text reaches the message whole, its line breaks made
// blanks so that it cannot start a log line of its own.
TEST(InterpreterTest, AServersErrorTextIsKeptWholeOnOneLine) {
  // Both CRLF and LF appear, and each break becomes one blank. The 3000 x's show that nothing is
  // cut.
  const std::string text = "Falha no servidor\r\n01/01/2020 00:00:00 :  - Patch Aplicado\n" + std::string(3000, 'x');
  char head[32];
  // Writes the string type word and the text's length as four little-endian bytes.
  std::snprintf(head, sizeof head, "08 00 00 00 %02X %02X %02X %02X", static_cast<unsigned>(text.size() & 0xFF),
                static_cast<unsigned>((text.size() >> 8) & 0xFF), static_cast<unsigned>((text.size() >> 16) & 0xFF),
                static_cast<unsigned>(text.size() >> 24));
  std::string hex = head;
  for (const char c : text) {
    char unit[8];
    // Each ASCII char goes as one 16-bit unit.
    std::snprintf(unit, sizeof unit, " %02X 00", static_cast<unsigned char>(c));
    hex += unit;
  }
  Fixture f;
  f.sender.Answer(actError, hex);
  try {
    // The error block goes straight to HandleIncoming rather than coming back from Send.
    f.interpreter.HandleIncoming(f.sender.replies.front());
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Falha no servidor 01/01/2020 00:00:00 :  - Patch Aplicado " + std::string(3000, 'x'));
  }
}

TEST(InterpreterTest, FailuresOfACall) {
  const struct {
    const char* name;
    std::int32_t lookupAction;
    const char* lookup;
    std::int32_t invokeAction;
    const char* invoke;
    const char* message;
  } rows[] = {
      {"unknown name", actGetIDsOfNames, "03 00 00 00 06 00 02 80", 0, "",
       "Method 'GetDadosRequisitosBanco5' not supported by automation object"},
      {"exception with a full stop and line break", actGetIDsOfNames, kId5, actInvoke,
       "03 00 00 00 09 00 02 80 03 00 00 00 07 00 00 00 08 00 00 00 07 00 00 00 46 00 61 00 6C 00 68 00 61 00 2E 00 0A 00",
       "Falha"},
      {"other result code", actGetIDsOfNames, kId5, actInvoke, "03 00 00 00 01 40 00 80", "OLE error 80004001"},
      {"error block", actError, "08 00 00 00 03 00 00 00 45 00 72 00 72 00", 0, "", "Err"},
      {"a call where a reply is due", actGetIDsOfNames, kId5, -actInvoke, "03 00 00 00 00 00 00 00",
       kInvalidPacketText},
  };
  // An invokeAction of 0 queues no invoke reply, since the lookup fails first. A negative one
  // queues a block marked as a call where the invoke's result is due.
  for (const auto& row : rows) {
    Fixture f;
    f.sender.Answer(row.lookupAction, row.lookup);
    if (row.invokeAction > 0) f.sender.Answer(row.invokeAction, row.invoke);
    if (row.invokeAction < 0) {
      IDataBlockPtr call = ResultBlock(0, Hex(row.invoke));
      call->SetActionWord(CallSig | actInvoke);
      f.sender.replies.push_back(call);
    }
    if (row.lookupAction == actError) {
      // An error block reaches the interpreter through the connection, which
      // hands it over as incoming.
      try {
        f.interpreter.HandleIncoming(f.sender.replies.front());
        ADD_FAILURE() << row.name;
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), row.message) << row.name;
      }
      continue;
    }
    try {
      CallMethod(f.object, "GetDadosRequisitosBanco5", {});
      ADD_FAILURE() << row.name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.message) << row.name;
    }
  }
}

// The reply of a failed call carries the by-reference values too: the
// caller's variables get them, then the call fails with the server's error.
// A failure reply without them leaves the variables as they were.
TEST(InterpreterTest, AFailedCallStillHandsBackReferenceValues) {
  // Two by-reference strings, E1 then M1, in the order the reply lists them.
  const std::string e1m1 = "08 40 00 00 02 00 00 00 45 00 31 00 08 40 00 00 02 00 00 00 4D 00 31 00 ";
  const struct {
    const char* name;
    std::string reply;
    const char* error;
    const char* message;
    const char* message2;
  } rows[] = {
      {"exception with values",
       "03 00 00 00 09 00 02 80 03 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 58 00 " + e1m1 + "00 00 00 00", "E1",
       "M1", "X"},
      {"other code with values", "03 00 00 00 01 40 00 80 " + e1m1 + "00 00 00 00", "E1", "M1",
       "OLE error 80004001"},
      {"exception without values", "03 00 00 00 09 00 02 80 03 00 00 00 00 00 00 00 08 00 00 00 01 00 00 00 58 00",
       "e", "m", "X"},
  };
  for (const auto& row : rows) {
    Fixture f;
    f.sender.Answer(actGetIDsOfNames, kId5);
    f.sender.Answer(actInvoke, row.reply);
    Variant error("e"), message("m");
    try {
      // The values come back in list order: the last argument first.
      CallMethod(f.object, "M", {Variant::ByRef(platform::varOleStr, message), Variant::ByRef(platform::varOleStr, error)});
      ADD_FAILURE() << row.name;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), row.message2) << row.name;
    }
    // The first value back goes to the last argument, error, and the second to message; without
    // values both keep e and m.
    EXPECT_EQ(error.Text(), row.error) << row.name;
    EXPECT_EQ(message.Text(), row.message) << row.name;
  }
}

TEST(InterpreterTest, NoReplyWhereOneIsAwaited) {
  Fixture f;
  // No reply is queued, so Send returns nullptr for the awaited lookup.
  try {
    CallMethod(f.object, "M", {});
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Não foi recebido nenhum valor de retorno que era aguardado");
  }
}

TEST(InterpreterTest, ReleasingAProxySendsOneFreeCall) {
  FakeSender sender;
  {
    TDataBlockInterpreter interpreter(&sender, "Sockets");
    {
      Variant first(std::shared_ptr<IDispatch>(std::make_shared<TDataDispatch>(&interpreter, 2)));
      // The copy holds the same proxy, and a single free call goes out once both are gone.
      Variant copy = first;
    }
    ASSERT_EQ(sender.sent.size(), 1u);
    EXPECT_EQ(sender.Sent(0), "05 DA 00 00 08 00 00 00 03 00 00 00 02 00 00 00");
    // The free call is sent without waiting for a reply.
    EXPECT_FALSE(sender.sent[0].second);
    // A proxy that outlives its interpreter sends nothing when it dies.
    Variant orphan(std::shared_ptr<IDispatch>(std::make_shared<TDataDispatch>(&interpreter, 3)));
    sender.sent.clear();
    // The static keeps the proxy alive past the interpreter's scope. sent is cleared first, so
    // only a send made at that later point would show.
    static Variant keep;
    keep = orphan;
  }
  EXPECT_TRUE(sender.sent.empty());
}

TEST(InterpreterTest, LookupOfTwoNamesIsNotSent) {
  Fixture f;
  std::vector<platform::DISPID> ids;
  // More than one name returns E_NOTIMPL before anything is sent.
  EXPECT_EQ(f.interpreter.RequestIDsOfNames(2, {"a", "b"}, ids), platform::E_NOTIMPL);
  EXPECT_TRUE(f.sender.sent.empty());
}

TEST(InterpreterTest, ObjectTableSlots) {
  TDataBlockInterpreter interpreter(nullptr, "Sockets");
  const Variant thing("object");
  // Slots are handed out in order from 0 while none is free.
  for (std::int32_t i = 0; i <= 10; ++i) EXPECT_EQ(interpreter.StoreObject(thing), i);
  interpreter.DropObject(10);
  // A dropped slot is reused before the table takes a new one.
  EXPECT_EQ(interpreter.StoreObject(thing), 10);
  EXPECT_EQ(interpreter.StoreObject(thing), 11);
  interpreter.DropObject(21);  // the last slot of the grown table
  // Indices past the table or below zero are ignored without an error.
  interpreter.DropObject(22);  // outside: ignored
  interpreter.DropObject(-1);
  for (std::int32_t i = 12; i <= 21; ++i) EXPECT_EQ(interpreter.StoreObject(thing), i);
  EXPECT_EQ(interpreter.StoreObject(thing), 22);
}

namespace {

// A local object the peer may call: "Dobrar" doubles its by-reference
// integer and answers "feito".
struct LocalObject : IDispatch {
  platform::HRESULT GetTypeInfoCount(std::uint32_t& count) override {
    count = 0;
    return 0;
  }
  platform::HRESULT GetTypeInfo() override { return platform::E_NOTIMPL; }
  platform::HRESULT GetIDsOfNames(const std::vector<std::string>& names, std::vector<platform::DISPID>& ids) override {
    if (names.at(0) != "Dobrar") return platform::DISP_E_UNKNOWNNAME;
    ids = {7};
    return 0;
  }
  platform::HRESULT Invoke(platform::DISPID, std::uint16_t, DispParams& params, Variant* result,
                           ExcepInfo&) override {
    // Takes the first argument's target, the caller's by-reference integer, and doubles it in
    // place; the DISPID and flags are not looked at.
    Variant* n = params.arguments.at(0).Target();
    *n = Variant(n->AsInt32() * 2);
    if (result != nullptr) *result = Variant("feito");
    return 0;
  }
};

}  // namespace

TEST(InterpreterTest, IncomingCallsAreAnswered) {
  FakeSender sender;
  TDataBlockInterpreter interpreter(&sender, "Sockets");
  const std::int32_t index = interpreter.StoreObject(Variant(std::shared_ptr<IDispatch>(std::make_shared<LocalObject>())));
  // Wraps the data in a block marked CallSig with the action, as if the peer had called.
  const auto call = [&](std::int32_t action, const std::string& hex) {
    IDataBlockPtr block = ResultBlock(0, Hex(hex));
    block->SetActionWord(CallSig | action);
    interpreter.HandleIncoming(block);
  };
  // A lookup of "Dobrar" on object 0, answered with code 0 and id 7.
  call(actGetIDsOfNames, "03 00 00 00 00 00 00 00 08 00 00 00 06 00 00 00 44 00 6F 00 62 00 72 00 61 00 72 00");
  // An invoke of id 7 with one by-reference integer, 21 (15 hex).
  call(actInvoke, "03 00 00 00 00 00 00 00 03 00 00 00 07 00 00 00 03 00 00 00 01 00 00 00 0B 00 00 00 FF FF "
                  "03 00 00 00 01 00 00 00 03 00 00 00 00 00 00 00 03 40 00 00 15 00 00 00");
  // An action with no handler, then object creation and the server list, each answered; the free
  // call that follows gets no answer.
  call(0x33, "");
  call(actCreateObject, "08 00 00 00 01 00 00 00 58 00");
  call(actGetAppServers, "");
  call(actFreeObject, "03 00 00 00 00 00 00 00");
  EXPECT_EQ(index, 0);
  ASSERT_EQ(sender.sent.size(), 5u);  // the free call has no answer
  EXPECT_EQ(sender.Sent(0), "03 DB 00 00 10 00 00 00 03 00 00 00 00 00 00 00 03 00 00 00 07 00 00 00");
  // Code 0, the by-reference integer doubled (21 -> 42), the result.
  EXPECT_EQ(sender.Sent(1), "02 DB 00 00 22 00 00 00 03 00 00 00 00 00 00 00 03 00 00 00 2A 00 00 00 "
                            "08 00 00 00 05 00 00 00 66 00 65 00 69 00 74 00 6F 00");
  // The answer to the unhandled action carries "Ação" in 16-bit units.
  EXPECT_EQ(sender.Sent(2).substr(0, 5), "01 DB");
  EXPECT_NE(sender.Sent(2).find(HexText(Hex("41 00 E7 00 E3 00 6F 00"))), std::string::npos);  // "Ação"
  EXPECT_EQ(sender.Sent(3).substr(0, 5), "01 DB");  // no object classes on this host
  // The server-list answer's data is a single null value.
  EXPECT_EQ(sender.Sent(4), "12 DB 00 00 04 00 00 00 01 00 00 00");
  // The free call emptied slot 0.
  EXPECT_TRUE(interpreter.FetchObject(0).IsEmpty());
}
