// The maker account section of the settings dialog: web sign-in by a code confirmed in the
// browser, sign-in by e-mail and password, sign-out and the pricing page. A web sign-in's
// polls run outside the dialog's actions and stop once their attempt number moved; the
// password stays in its field only until it is sent.

import { errorMessage } from "../app/dom";
import type { SettingsHost } from "./settings-host";
import type { AccountElements } from "./settings-markup";

/** Said while a password sign-in runs. */
export const SIGNING_IN = "Giriş yapılıyor…";
/** Said once a sign-in connected the account. */
export const ACCOUNT_CONNECTED = "Corvellan hesabın AI bağlantılarına eklendi.";
/** Said when the browser code expired before it was confirmed. */
export const CODE_EXPIRED = "Giriş kodunun süresi doldu. Yeniden giriş yapabilirsin.";
/** Said after a sign-out. */
export const SIGNED_OUT = "Bu cihazdaki Corvellan oturumu kapatıldı.";
/** The account status without an account. */
export const NO_ACCOUNT_STATUS = "AI ve Gazetto için Corvellan hesabını bu cihaza bağla.";
/** The account status of a session that has expired. */
export const EXPIRED_STATUS = "Bu cihazdaki oturumun süresi doldu. Yeniden giriş yap.";

/** The account section's behaviour over its elements. */
export class AccountSection {
  private signInTimer: ReturnType<typeof setTimeout> | null = null;
  private signInAttempt = 0;

  constructor(
    private readonly host: SettingsHost,
    private readonly e: AccountElements,
  ) {
    this.wire();
  }

  /** Shows the account of the view last shown; left alone while a web sign-in waits. */
  show(): void {
    if (this.signInTimer !== null) return;
    const { account } = this.host.view();
    const active = account !== undefined && account.expiresAt * 1000 > Date.now();
    this.e.passwordForm.hidden =
      active || this.host.bridge.signInCorvellanWithPassword === undefined;
    this.e.signIn.hidden = active;
    this.e.signInCancel.hidden = true;
    this.e.signOut.hidden = account === undefined;
    this.e.status.textContent =
      account === undefined
        ? NO_ACCOUNT_STATUS
        : active
          ? `Bağlı: ${account.email}`
          : EXPIRED_STATUS;
  }

  /** Empties the section's message line. */
  clearFeedback(): void {
    this.host.say(this.e.feedback, "");
  }

  /** Empties the password field. */
  clearSecret(): void {
    this.e.password.value = "";
  }

  /** The window closes: a waiting web sign-in is given up and cancelled. */
  async prepareClose(): Promise<void> {
    if (this.signInTimer === null) return;
    this.signInAttempt++;
    this.clearSignInTimer();
    await this.host.bridge.cancelCorvellanSignIn();
  }

  private wire(): void {
    const { bridge } = this.host;
    this.e.passwordForm.addEventListener("submit", (event) => {
      event.preventDefault();
      void this.signInWithPassword();
    });
    this.e.signIn.addEventListener("click", () => this.startWebSignIn());
    this.e.signInCancel.addEventListener("click", () => this.cancelWebSignIn());
    this.e.signOut.addEventListener("click", () => {
      void this.host.run(async () => {
        this.host.update(await bridge.signOutCorvellan());
        this.host.say(this.e.feedback, SIGNED_OUT);
      }, this.accountError);
    });
    this.e.kredo.addEventListener(
      "click",
      () => void this.host.run(() => bridge.openKredoPricing(), this.accountError),
    );
  }

  private readonly accountError = (error: unknown) =>
    this.host.say(this.e.feedback, errorMessage(error), true);

  private async signInWithPassword(): Promise<void> {
    const signInWith = this.host.bridge.signInCorvellanWithPassword;
    if (signInWith === undefined || this.host.isBusy() || this.signInTimer !== null) return;
    if (this.host.isClosing()) return;
    const email = this.e.email.value.trim();
    const password = this.e.password.value;
    this.e.password.value = "";
    let connected = false;
    await this.host.run(async () => {
      this.host.say(this.e.feedback, SIGNING_IN);
      this.host.update(await signInWith({ email, password }));
      this.e.email.value = "";
      this.host.say(this.e.feedback, ACCOUNT_CONNECTED);
      connected = true;
    }, this.accountError);
    if (connected) await this.host.finishConnection();
  }

  private startWebSignIn(): void {
    const start = this.host.bridge.startCorvellanSignIn;
    if (start === undefined || this.host.isBusy() || this.host.isClosing()) return;
    this.e.password.value = "";
    void this.host.run(async () => {
      this.host.say(this.e.feedback, "");
      const attempt = ++this.signInAttempt;
      const prompt = await start();
      if (attempt !== this.signInAttempt || this.host.isClosing()) return;
      this.e.passwordForm.hidden = true;
      this.e.signIn.hidden = true;
      this.e.signInCancel.hidden = false;
      this.e.status.textContent = `Tarayıcıda ${prompt.code} kodunu girip bağlantıyı onayla.`;
      this.schedulePoll(attempt, prompt.intervalSeconds);
    }, this.accountError);
  }

  private schedulePoll(attempt: number, intervalSeconds: number): void {
    this.signInTimer = setTimeout(
      () => void this.poll(attempt, intervalSeconds),
      intervalSeconds * 1000,
    );
  }

  private clearSignInTimer(): void {
    if (this.signInTimer !== null) clearTimeout(this.signInTimer);
    this.signInTimer = null;
  }

  private async poll(attempt: number, intervalSeconds: number): Promise<void> {
    const abandoned = () => attempt !== this.signInAttempt || this.host.isClosing();
    if (abandoned()) return;
    let answer;
    try {
      answer = await this.host.bridge.pollCorvellanSignIn();
    } catch (error) {
      if (abandoned()) return;
      this.clearSignInTimer();
      this.show();
      this.accountError(error);
      return;
    }
    if (abandoned()) return;
    if (answer.status === "pending") {
      this.schedulePoll(attempt, intervalSeconds);
      return;
    }
    this.clearSignInTimer();
    if (answer.status === "expired") {
      this.show();
      this.host.say(this.e.feedback, CODE_EXPIRED, true);
      return;
    }
    this.host.update(answer.settings);
    this.host.say(this.e.feedback, ACCOUNT_CONNECTED);
    await this.host.finishConnection();
  }

  private cancelWebSignIn(): void {
    if (this.host.isBusy() || this.host.isClosing()) return;
    this.signInAttempt++;
    this.clearSignInTimer();
    const { bridge } = this.host;
    void this.host.run(async () => {
      try {
        await bridge.cancelCorvellanSignIn();
        const view = await bridge.getSettings();
        const shown = this.host.view().account;
        const changed =
          view.account?.email !== shown?.email || view.account?.expiresAt !== shown?.expiresAt;
        if (changed) this.host.update(view);
        else this.show();
      } catch (error) {
        this.show();
        throw error;
      }
    }, this.accountError);
  }
}
