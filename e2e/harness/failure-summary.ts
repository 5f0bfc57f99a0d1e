/**
 * Repeats each failed case in the run's last lines, with its error's name and first message
 * line: CI keeps only the end of what a run printed, where the default report shows the
 * error's stack but not always what the WebDriver server answered.
 */
import type { Reporter, TestCase, TestModule } from "vitest/node";

const MAX_MESSAGE = 400;

/** An error on one line: its name and the first line of its message, cut short. */
const oneLine = (error: { name?: string; message?: string }) =>
  `${error.name ?? "Error"}: ${(error.message ?? "").split("\n")[0]!.slice(0, MAX_MESSAGE)}`;

export default class FailureSummary implements Reporter {
  private readonly failures: string[] = [];

  onTestCaseResult(testCase: TestCase): void {
    const result = testCase.result();
    if (result.state !== "failed") return;
    this.failures.push(
      `  ${testCase.module.relativeModuleId} › ${testCase.fullName}`,
      ...result.errors.map((error) => `    ${oneLine(error)}`),
    );
  }

  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    for (const module of modules) {
      for (const error of module.errors()) {
        this.failures.push(`  ${module.relativeModuleId}: ${oneLine(error)}`);
      }
    }
    if (this.failures.length === 0) return;
    console.log(["", "Failed end-to-end cases:", ...this.failures].join("\n"));
  }
}
