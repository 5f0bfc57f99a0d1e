/**
 * Repeats each failed case in the run's last lines, with its error's name and first message
 * line: CI keeps only the end of what a run printed, where the default report shows the
 * error's stack but not always what the WebDriver server answered.
 */
import type { Reporter, TestCase, TestModule } from "vitest/node";

const MAX_MESSAGE = 400;

export default class FailureSummary implements Reporter {
  private readonly failures: string[] = [];

  onTestCaseResult(testCase: TestCase): void {
    const result = testCase.result();
    if (result.state !== "failed") return;
    const errors = result.errors.map((error) => {
      const message = (error.message ?? "").split("\n")[0]!.slice(0, MAX_MESSAGE);
      return `    ${error.name ?? "Error"}: ${message}`;
    });
    this.failures.push(`  ${testCase.module.relativeModuleId} › ${testCase.fullName}`, ...errors);
  }

  onTestRunEnd(modules: ReadonlyArray<TestModule>): void {
    for (const module of modules) {
      for (const error of module.errors()) {
        this.failures.push(
          `  ${module.relativeModuleId}: ${error.name ?? "Error"}: ${error.message}`,
        );
      }
    }
    if (this.failures.length === 0) return;
    console.log(["", "Failed end-to-end cases:", ...this.failures].join("\n"));
  }
}
