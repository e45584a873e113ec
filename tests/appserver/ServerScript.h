/*
 * Holds the script the test peer is started with and the server GUID that the connection tests
 * open. The peer answers a create for that GUID with an object of class "Server", and answers a
 * call to each method listed under it with the behaviour described there: returned values, a
 * closed or reset connection, an error, raw reply bytes, an HTTP status or a delay.
 */
#pragma once
// The peer's script shared by the connection tests: one server object with a
// method for each behaviour under test.
namespace vrtest {

// Must equal the key under "create" below; a GUID the script does not list draws "Objeto não
// disponível".
inline constexpr const char* kGuidServidor = "{11111111-2222-3333-4444-555555555555}";

// Method order matters: one test reaches "Vazio" by its position, 7 counting from one.
inline constexpr const char* kServerScript = R"({
  "create": {"{11111111-2222-3333-4444-555555555555}": "Server"},
  "app_servers": ["vrAppServer.Principal", "vrAppServer.Reserva"],
  "classes": {"Server": {
    "Eco": {},
    "Soma": {"byref": [{"int": 99}, {"str": "volta ção"}], "result": {"int": 42}},
    "Fechar": {"close": true},
    "Reset": {"reset": true},
    "Falhar": {"error_block": "O servidor falhou"},
    "Excecao": {"hresult": 2147614729, "error_code": 5, "description": "Tabela inexistente.\r\n"},
    "Vazio": {"raw_reply": "02DB000000000000"},
    "Negativo": {"raw_reply": "02DB0000FFFFFFFF"},
    "MarcaErrada": {"raw_reply": "02DC000000000000"},
    "Chamada": {"raw_reply": "02DA0000080000000300000000000000"},
    "CabecalhoCurto": {"raw_reply": "02DB00", "close_after": true},
    "DadosCurtos": {"raw_reply": "02DB00001000000003000000", "close_after": true},
    "Gigante": {"raw_reply": "02DB0000FFFFFF7F"},
    "TextoQuebrado": {"raw_reply": "02DB00001000000003000000000000000800000005000000"},
    "Cinco": {"raw_reply": "02DB000000"},
    "Declara20": {"raw_reply": "02DB00001400000003000000000000000300000000000000"},
    "NaoEncontrado": {"http_status": 404, "status_text": "Not Found"},
    "CorpoAnunciadoDemais": {"raw_reply": "02DB00000800000003000000", "http_length": 300000000},
    "CorpoSemFim": {"raw_reply": "02DB0000F8FFFF0F", "endless": true},
    "Lento": {"delay_ms": 800, "result": {"str": "tarde"}}
  }}
})";

}  // namespace vrtest
