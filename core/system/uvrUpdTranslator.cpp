/*
 * Fills numbered message templates from a fixed catalogue in Portuguese or Spanish, and
 * IdiomaEspanhol chooses the language at each call. TranslateList finds the row by binary search
 * over the sorted ids. It then walks the chosen template one character at a time and replaces each
 * %s or %d with the next argument in order, checking each argument's kind and the count. An
 * unknown number answers the empty text. A template and an argument list that do not agree raise
 * vr::Exception through ThrowTranslationError.
 */
#include "core/system/uvrUpdTranslator.h"

#include <algorithm>
#include <array>

#include "core/system/Exception.h"
#include "core/text/TextLines.h"
#include "platform/host_system.h"

namespace vr {

// Every TranslateList call reads this flag, so changing it switches the language of all later
// messages; false selects the Portuguese column.
bool IdiomaEspanhol = false;

namespace {

// One catalogue row holds the message number and its template in each language, both static
// literals with printf-style %s, %d and %% markers.
struct CatalogueRow {
  int id;
  const char* portugueseText;
  const char* spanishText;
};

// The catalogue, sorted by number. Leading blanks and line breaks are part of
// the texts.
constexpr CatalogueRow kCatalogue[] = {
    {1,
     "O número de campos é diferente do número de valores. Campos = %d - Valores = %d.",
     " La cantidad de campos es diferente del numero de valores. Campos = %d - Valores = %d."},
    {6,
     "Detalhes >>",
     "Detalles >>"},
    {10,
     "Erro ao excluir o arquivo \"%s\". Mensagem de erro: %s",
     " Error al borrar lo archivo \"%s\". Mensaje de error: %s"},
    {11,
     "Erro ao tirar o read-only do arquivo \"%s\". Mensagem de erro: %s",
     " Error al cambiar la propriedad \"solamente lectura\" del archivo \"%s\". Mensaje de error: %s"},
    {12,
     "Erro ao copiar o arquivo \"%s\" para \"%s\". Mensagem de erro: %s",
     " Error al hacer la copia del archivo \"%s\" para lo archivo \"%s\". Mensaje de error: %s"},
    {13,
     "Erro ao renomear o arquivo \"%s\" para \"%s\". Mensagem de erro: %s",
     "Error al ententar cambiar lo nombre del archivo \"%s\" para \"%s\". Mensaje de error: %s"},
    {14,
     "Erro ao criar o diretório \"%s\". Mensagem de erro: %s",
     " Error al ententar crear la carpeta \"%s\". Mensajem de error: %s"},
    {15,
     "Erro não tratado.\r\nMensagem original do servidor: \"%s\"",
     "Error no manejado.\r\n Mensaje original del servidor: \"%s\""},
    {16,
     "Erro inesperado: %s",
     "Error inesperado: %s"},
    {17,
     "O arquivo \"%s\" não pode ser encontrado no servidor.",
     "Lo archivo \"%s\"  no fué encontrado en lo servidor."},
    {19,
     "Não foi possível conectar-se com o servidor de FTP: %s\r\nProvável causa: Número máximo de conexões ao servidor alcançado.\r\nMensagem original do servidor: \"%s\"",
     " No fué posible conectarse al servidor del FTP de FTP: %s\r\n Causa probable : Numero límite de conexiones alcanzado.\r\n Mesaje original del servidor: \"%s\""},
    {20,
     "Não foi possível conectar-se com o servidor de FTP: %s\r\nProvável causa : Usuário ou senha inválida.\r\nMensagem original do servidor: \"%s\"",
     " No fué posible conectarse al servidor del FTP: %s\r\n Causa probable : usuario o contraseña invalidos.\r\n Mesaje original del servidor.  \"%s\""},
    {21,
     "Não foi possível conectar-se com o servidor de FTP: %s\r\nMensagem traduzida: \"%s\"\r\nMensagem original do servidor: \"%s\"",
     " No fué posible conectarse al servidordel FTP: %s\r\nMensagem traduzida: \"%s\"\r\n Mensaje traducida. Mesaje original del servidor.\"%s\""},
    {22,
     "Erro ao mudar o diretório no servidor de FTP para: \"%s\"\r\nProvável causa: Diretório não existe no servidor.\r\nMensagem original do servidor: \"%s\"",
     " Error al cambiar la carpeta en lo servidor del FTP para: \"%s\"\r\n Causa probable : Carpeta no existe en lo servidor.\r\n Mesaje original del servidor. \"%s\""},
    {23,
     "Erro ao mudar o diretório no servidor de FTP para: \"%s\"\r\nMensagem original do servidor: \"%s\"",
     " Error al cambiar la carpeta en lo servidor del FTP para: \"%s\"\r\n Mesaje original del servidor. \"%s\""},
    {24,
     "Erro ao transferir o arquivo: \"%s\"\r\nMensagem traduzida: \"%s\"\r\nMensagem original do servidor:\"%s\"",
     "Error al bajar lo archivo: \"%s\"\r\n Mensaje traducida: \"%s\"\r\n Mesaje original del servidor.\"%s\""},
    {25,
     "Erro ao transferir o arquivo: \"%s\"\r\nMensagem original do servidor: \"%s\"",
     " Error al bajar lo archivo: \"%s\"\r\n Mesaje original del servidor: \"%s\""},
    {27,
     "Erro ao transferir o arquivo: \"%s\"\r\nMensagem traduzida: \"Espaço insuficiente no disco local para copiar o arquivo.\"\r\nMensagem original do servidor: \"%s\"",
     " Error al bajar lo archivo \"%s\"\r\n Mesaje traducida: espacio insuficiente en lo disco duro local para hacer la copia del archivo.\"\r\n Mesaje original del servidor. \"%s\""},
    {28,
     "Tempo restante: %s",
     "Tiempo restante: %s"},
    {29,
     "Taxa de transf.: %s; %s",
     "Tasa de transf.: %s; %s"},
    {30,
     "Erro ao executar o arquivo \"%s\". Causa: %s",
     " Error al ententar ejecutar lo archivo \"%s\". Causa: %s"},
    {32,
     "Não foi possível atualizar \"%s\". Motivo: %s",
     "No fué posible actualizar \"%s\". Causa: %s"},
    {33,
     "Arquivo \"%s\" não está íntegro. Não é possível completar a atualização do sistema.",
     "Lo archivo \"%s\" esta dañado. No es posible finalizar la actualización del sistema."},
    {34,
     "CdSistema é inválido. Esperado um número inteiro. Valor informado: \"%s\".",
     "CdSistema es invalido. Es esperado un numero decimal. Valor informado: \"%s\"."},
    {35,
     "Não foi possível remover \"%s\"",
     " No fué posible quitar \"%s\""},
    {36,
     "Não foi possível executar \"%s\"",
     " No fué posible ejecutar \"%s\""},
    {37,
     "Não foi possível atualizar \"%s\" a partir de \"%s\"\r\n%s",
     " No fué posible actualizar \"%s\" del \"%s\"\r\n%s"},
    {38,
     "Não foi possível copiar o ZIP \"%s\" a partir de \"%s\"",
     " No fué posible generar el ZIP \"%s\" del \"%s\""},
    {39,
     "Não foi possível copiar \"%s\" a partir de \"%s\"\r\n%s",
     " No fué posible hacer la copia de \"%s\" hasta \"%s\"\r\n%s"},
    {40,
     "Erro ao atualizar o sistema.\r\nFavor entrar em contato com o administrador do sistema.",
     " Error al actualizar lo sistema.\r\n Favor contactar lo adminstrador del sistema."},
    {42,
     "Atualizando: %s...",
     "Actualizando: %s..."},
    {43,
     "Não foi possível reiniciar o seu computador automaticamente. Para completar a atualização do \"%s\",feche todos os aplicativos abertos e reinicie o seu computador.",
     " No fué posible reiniciarla computadora de forma automatica. Para completar la actualización del \"%s\", cierre todos los aplicativos en ejecución y reinicie su computadora."},
    {44,
     "ATENÇÃO: A atualização do \"%s\" necessita reiniciar o seu computador.\r\rFeche todos os programas abertos e clique no botão OK para reiniciar o seu computador agora.",
     " ATENCIÓN: La actualización del \"%s\"  necesita reiniciar la computadora. \r\r Cierre todos los aplicativos abiertos e acione lo botón OK  para reiniciar la computadora a hora."},
    {45,
     "Não foi possível extrair o arquivo ZIP \"%s\" para \"%s\". Mensagem de erro: %s",
     " No fué posible descomprimir lo archivo ZIP \"%s\" para \"%s\". Mensajem de error: %s"},
    {66,
     "Erro ao conectar com o banco de dados. %s. Alias: \"%s\".",
     "Error al conectarse con la base de datos. %s. Alias: \"%s\"."},
    {67,
     "Erro ao acessar o banco de dados. Mensagem de erro: \"%s\".",
     "Error al conectarse con la base de datos. Mensaje de error: \"%s\"."},
    {89,
     "Fechar",
     "Cerrar"},
    {90,
     "Fecha o aplicativo",
     "Cerrar lo aplicativo"},
    {91,
     "Salvar...",
     "Grabar..."},
    {92,
     "Salva os detalhes do erro ocorrido em um arquivo a ser selecionado",
     "Grabar los detalles del error en uno archivo seleccionado"},
    {93,
     "Fim da aplicação do patch\r\n\"%s\"",
     "Fin de la aplicación del patch\r\n\"%s\""},
    {94,
     "Aplicando patch \"%s\"\r\nArquivo atual: \"%s\"",
     "Aplicando patch \"%s\"\r\nArchivo actual: \"%s\""},
    {96,
     "Um antivírus ou firewall pode estar impedindo a atualização do sistema.\r\nErro original: \"%s\".",
     "Un antivirus o firewall puede haber impedido la actualización del sistema. Mensajem de error: \"%s\"."},
};

// Binary search for id that answers the row or nullptr. It relies on kCatalogue staying in
// ascending id order, so a row inserted out of order can be missed; numbers absent from the table,
// such as 2 or 18, answer nullptr.
const CatalogueRow* FindCatalogueEntry(int id) {
  // The comparator puts a row before the value when the row's id is smaller, so lower_bound stops
  // at the first row whose id is not below id.
  const auto it = std::lower_bound(std::begin(kCatalogue), std::end(kCatalogue), id,
                                   [](const CatalogueRow& m, int valor) { return m.id < valor; });
  // When id is absent, lower_bound lands on the next larger id (5 lands on row 6), which is why
  // the ids must be compared for equality.
  return (it != std::end(kCatalogue) && it->id == id) ? it : nullptr;
}

// Every format failure ends here, for example "Traduzir(12): faltam argumentos" when row 12 gets
// fewer than its three texts.
[[noreturn]] void ThrowTranslationError(int id, const std::string& motivo) {
  throw Exception("Traduzir(" + std::to_string(id) + "): " + motivo);
}

}  // namespace

// Builds the text in one pass and consumes the arguments strictly left to right. Example: with
// IdiomaEspanhol false, Id 1 and Args {3, 2}, it gives "O número de campos é diferente do número
// de valores. Campos = 3 - Valores = 2."
std::string TranslateList(int Id, const std::vector<MessageArgument>& Args) {
  const CatalogueRow* mensagem = FindCatalogueEntry(Id);
  // An unknown number is not an error: the caller gets the empty text and Args is never checked.
  if (mensagem == nullptr) return std::string();
  const std::string_view modelo = IdiomaEspanhol ? mensagem->spanishText : mensagem->portugueseText;
  std::string resultado;
  // This reserves room for the template plus some argument text; resultado still grows when the
  // arguments are longer.
  resultado.reserve(modelo.size() + 64);
  size_t usado = 0;
  for (size_t i = 0; i < modelo.size(); ++i) {
    const char c = modelo[i];
    // Plain characters are copied as they are, and so is a '%' that ends the template, since no
    // marker follows it.
    if (c != '%' || i + 1 >= modelo.size()) {
      resultado += c;
      continue;
    }
    // Advancing i here consumes the marker character, so the loop's own increment moves past it.
    const char tipo = modelo[++i];
    // "%%" writes one '%' and uses no argument.
    if (tipo == '%') {
      resultado += '%';
      continue;
    }
    // More markers than arguments raises an error: the third %s of row 12, given only two texts,
    // raises "faltam argumentos".
    if (usado >= Args.size()) ThrowTranslationError(Id, "faltam argumentos");
    // usado is incremented at this point, so the messages below number the argument from 1.
    const MessageArgument& arg = Args[usado++];
    // %s accepts only a text argument and inserts it as it is, with no quoting beyond what the
    // template itself writes.
    if (tipo == 's') {
      if (!arg.IsText()) ThrowTranslationError(Id, "o argumento " + std::to_string(usado) + " deve ser um texto");
      resultado += arg.TextOf();
    } else if (tipo == 'd') {
      // %d accepts any argument that is not text and writes NumberValue in decimal through
      // std::to_string.
      if (arg.IsText()) ThrowTranslationError(Id, "o argumento " + std::to_string(usado) + " deve ser um número inteiro");
      resultado += std::to_string(arg.NumberValue());
    } else {
      // Any other marker letter, such as %x, raises an error; the catalogue rows use only s and d.
      ThrowTranslationError(Id, std::string("marcador desconhecido %") + tipo);
    }
  }
  // This is checked only after the whole template, so surplus arguments raise "argumentos a mais"
  // even when every marker was filled; a row without markers accepts only an empty list.
  if (usado != Args.size()) ThrowTranslationError(Id, "argumentos a mais");
  return resultado;
}


}  // namespace vr
