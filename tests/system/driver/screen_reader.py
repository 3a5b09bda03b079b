"""What a screen reader must be given for the window, typed here once for
every screen-reader check (Orca on Linux, UI Automation on Windows) and
never read from the form, so that a changed name in the form fails them:
each control's accessible name, read-only state and hint, and the notices'
texts, by object name."""
from typing import NamedTuple

RANGE_MESSAGE = ("Проверте правильность ввода : Термометр от -20 до 40 через 1 Спиртометр  "
                 "от 0,5 до 100 через 0,5 Объём спирта >0  Градус сортировки от 0 до 99")
DISTILLATION_NOTICE = "Необходима дополнительная перегонка"
NOTICES = {"Label1": RANGE_MESSAGE, "Label3": DISTILLATION_NOTICE}


class Control(NamedTuple):
    name: str
    read_only: bool = False
    hint: str = ""  # the accessible description; none is ""


FIELDS = {
    "Text1": Control("ТЕРМОМЕТР   [град.]", hint="от -20 до 40"),
    "Text2": Control("СПИРТОМЕТР  [%]", hint="от 0,5 до 100 через 0,5"),
    "Text3": Control("РЕЗУЛЬТАТ  [%]", read_only=True),
    "Text5": Control("ОБЪЁМ СПИРТА  [мл.] — ИСХОДНЫЕ ДАННЫЕ", hint="любой объём >0"),
    "Text6": Control("ГРАДУС СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ", hint="от 0 до 99 через 1"),
    "Text7": Control("ОБЪЁМ ВОДЫ   [мл.] — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ", read_only=True,
                     hint="охладите перед добавлением"),
    "Text8": Control("ОБЪЁМ СОРТИРОВКИ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ", read_only=True),
    "Text10": Control("ОБЪЁМ СОРТИРОВКИ — ИСХОДНЫЕ ДАННЫЕ", hint="любой объём >0"),
    "Text11": Control("ОБЪЁМ ВОДЫ — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"),
    "Text12": Control("ОБЪЁМ СПИРТА — РЕЗУЛЬТАТЫ ВЫЧИСЛЕНИЙ"),
}
BUTTONS = {"Command1": Control("расчитать", hint="Переходит к следующему полю ввода")}

# Where Tab takes the focus, from the thermometer field on; Enter goes round
# the input fields alone.
TAB_ORDER = ("Text1", "Text2", "Text3", "Command1", "Text5", "Text6", "Text7", "Text8", "Text10",
             "Text11", "Text12")
ENTER_CYCLE = ("Text1", "Text2", "Text5", "Text6", "Text10")
